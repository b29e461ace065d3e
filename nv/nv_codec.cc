/*
 * Defines the shared hook table with all hooks null at startup.
 */
#include "nv/nv_codec.h"

nv_codec_type nv_codec = {};
