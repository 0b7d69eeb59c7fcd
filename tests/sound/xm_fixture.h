// Modules for the tests: built in memory through the module record, or written byte by byte
// in the file layout for what the writer never produces.
#pragma once

#include "sound.h"

#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <vector>

// A module of `channels` channels and `patterns` empty patterns of `rows` rows, played in the
// given order, with `instruments` instruments and no samples yet.
inline txm* make_module(int channels, int patterns, int rows, std::initializer_list<int> orders,
                        int instruments = 1) {
    txm* m = tesk_create_xm();
    strcpy(m->name, "test module");
    m->channels = channels;
    m->tempo = 6;
    m->bpm = 125;
    m->pattern_count = patterns;
    m->patterns = static_cast<txm_pattern*>(tesk_calloc(sizeof(txm_pattern) * patterns));
    for (int p = 0; p < patterns; p++)
        m->patterns[p].rows = rows;
    for (int order : orders)
        m->orders[m->song_length++] = (uint8_t)order;
    m->instrument_count = instruments;
    m->instruments = static_cast<txm_instrument*>(tesk_calloc(sizeof(txm_instrument) * (instruments + 1)));
    m->instruments[0].length = 1024;
    m->instruments[0].bits = 16;
    m->instruments[0].data = static_cast<int16_t*>(tesk_calloc(1025 * 2));
    return m;
}

// Gives instrument i a 16-bit sample (the guard sample added), full volume, no envelope.
inline txm_instrument& set_sample(txm* m, int i, const std::vector<int16_t>& samples, int loop_start = 0,
                                  int loop_length = 0) {
    txm_instrument& in = m->instruments[i];
    tesk_free(in.data);
    in.data = static_cast<int16_t*>(tesk_calloc((uint32_t)(samples.size() + 1) * 2));
    for (size_t k = 0; k < samples.size(); k++)
        in.data[k] = samples[k];
    in.data[samples.size()] = samples.empty() ? 0 : samples[0];
    in.length = (int32_t)samples.size();
    in.sample_count = 1;
    in.bits = 16;
    in.type = 0x10 | (loop_length ? 1 : 0);
    in.loop_start = loop_start;
    in.loop_length = loop_length;
    in.volume = 64;
    // Finetune byte 0: the player then adds 128/256 of a semitone.
    in.finetune = -256;
    return in;
}

inline uint8_t* cell(txm* m, int pattern, int channel, int row) {
    return m->patterns[pattern].cells[channel * XM_ROWS + row];
}

inline void set_cell(txm* m, int pattern, int channel, int row, std::initializer_list<int> columns) {
    uint8_t* c = cell(m, pattern, channel, row);
    int k = 0;
    for (int v : columns)
        c[k++] = (uint8_t)v;
}

// The bytes the writer makes of a module.
inline std::vector<uint8_t> save_module(txm* m) {
    tbuffer* s = tesk_create_buffer(1024);
    tesk_save_xm_to_file(m, s);
    std::vector<uint8_t> bytes(s->data, s->data + s->length);
    tesk_destroy_buffer(s);
    return bytes;
}

inline txm* load_module(std::vector<uint8_t> bytes) {
    tbuffer* s = tesk_fopen_memory(bytes.data(), (int32_t)bytes.size());
    txm* m = tesk_load_xm_from_file(s);
    tesk_fclose(s);
    return m;
}

// Little-endian file bytes, for modules the writer never makes.
struct xm_bytes {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back((uint8_t)v); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void text(const char* t, size_t n) {
        for (size_t k = 0; k < n; k++)
            u8(k < strlen(t) ? (uint8_t)t[k] : 0);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }

    // The 336-byte header.
    void header(int song_length, int channels, int patterns, int instruments,
                std::initializer_list<int> orders, int tempo = 6, int bpm = 125) {
        text("Extended Module: ", 17);
        text("bytes", 20);
        u8(0x1a);
        text("test", 20);
        u16(0x104);
        u32(276);
        for (int v : {song_length, 0, channels, patterns, instruments, 0, tempo, bpm})
            u16((uint32_t)v);
        size_t at = b.size();
        zeros(256);
        size_t k = 0;
        for (int o : orders)
            b[at + k++] = (uint8_t)o;
    }
    // A pattern header and its packed cells.
    void pattern(int rows, const std::vector<uint8_t>& packed) {
        u32(9);
        u8(0);
        u16((uint32_t)rows);
        u16((uint32_t)packed.size());
        b.insert(b.end(), packed.begin(), packed.end());
    }
    // An instrument with one sample of raw (already delta-coded) data.
    void instrument(const std::vector<uint8_t>& data, int type, uint32_t loop_start = 0,
                    uint32_t loop_length = 0, int finetune = 0) {
        u32(263);
        text("instrument", 22);
        u8(0);
        u16(1);
        u32(40);
        zeros(96 + 48 + 48 + 14);
        u16(0);
        zeros(22);
        u32((uint32_t)data.size());
        u32(loop_start);
        u32(loop_length);
        u8(64);
        u8((uint32_t)finetune);
        u8((uint32_t)type);
        u8(128);
        u8(0);
        u8(0);
        text("sample", 22);
        b.insert(b.end(), data.begin(), data.end());
    }
};
