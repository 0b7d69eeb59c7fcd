// The framework library: the program's life (start-up, frame loop, shutdown) and the
// services every other subsystem uses. Other folders include this header only.
#pragma once

#include "tesk_core.h"
#include "tesk_stream.h"
#include "tesk_path.h"
#include "tesk_sha1.h"
#include "tesk_bitmap.h"
#include "tesk_draw.h"
#include "tesk_config.h"
#include "tesk_plat.h"
#include "tesk_sound.h"
#include "tesk_math.h"
#include "tesk_keys.h"
#include "tesk_pod.h"
#include "tesk_text.h"
#include "tesk_font.h"
#include "tesk_gui.h"
#include "tesk_stable.h"
#include "tesk_undo.h"
#include "tesk_ttext.h"
#include "tesk_image.h"
#include "tesk_model.h"
