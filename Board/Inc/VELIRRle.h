// The start-up splash picture, 320 x 240.
#pragma once

#include "LcdImage.h"

extern const RleImage RlePicture;
