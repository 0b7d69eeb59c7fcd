// Fixed-point maths (16.16 multiply and divide, table trigonometry on 1/65536 turns),
// float vector and matrix helpers, and the framework random generator.
#pragma once

#include <cstdint>

struct tvector {
    float x, y, z;
};

// m0-m8: the 3 x 3 part in rows; m9-m11: the translation.
struct tmatrix {
    float m[12];
};

extern const int32_t cos_val[4097];
extern const int32_t atan_val[2049];

int32_t tesk_fmul(int32_t a, int32_t b);
int32_t tesk_fdiv(int32_t a, int32_t b);
int32_t fcos(int32_t angle);
int32_t fsin(int32_t angle);
int32_t ftan(int32_t x);
int32_t ftan2(int32_t dx, int32_t dy);
int32_t fdist(int32_t a, int32_t b);
int32_t tesk_mangle_int32(int32_t n);

void tesk_normalize(tvector* v);
void tesk_cross_product(const tvector* a, const tvector* b, tvector* out);
void tesk_matrix_mul(const tmatrix* a, const tmatrix* b, tmatrix* out);
void tesk_apply_matrix(const tmatrix* m, const tvector* v, tvector* out);
void tesk_apply_matrix_inverse(const tmatrix* m, const tvector* v, tvector* out);
void tesk_get_identity_matrix(tmatrix* m);
void tesk_get_transformation_matrix(tmatrix* m, const tvector* scale, const tvector* angle,
                                    const tvector* position);
void tesk_get_vector_rotation_matrix(tmatrix* m, tvector* axis, float angle);

void tesk_srand(uint32_t seed);
uint32_t tesk_rand();
uint32_t tesk_random(uint32_t n);
void tesk_random_save();
void tesk_random_restore();
void tesk_random_get_seeds(uint32_t* high, uint32_t* low);
void tesk_random_set_seeds(uint32_t high, uint32_t low);
