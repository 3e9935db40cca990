// Picture effects on raw images, reached through ApplyEffect by an effect code
// and one int parameter: sepia, negative, mosaic, vertical stretch, emboss,
// line drawing, seven lens distortions, fisheye, sphere, double lens and a tint
// toward a colour.
//
// Every effect leaves its source alone and returns a new malloc'd image of the
// same width and height (the caller frees it), or null when memory runs out;
// intermediate images are freed before returning. Made for 1- and 3-channel
// images. Plain functions without state; any thread.
#pragma once

#include <cstdint>

#include "image/image_types.h"

// EffectCode: the dispatcher's effect codes.
using EffectCode = int;
inline constexpr EffectCode EFFECT_SEPIA = 1;        // parameter ignored; 3 channels
inline constexpr EffectCode EFFECT_NEGATIVE = 2;     // parameter ignored
inline constexpr EffectCode EFFECT_MOSAIC = 3;       // cell size; below 1 means 3
inline constexpr EffectCode EFFECT_STRETCH = 4;      // percent; 0 or below means 10
inline constexpr EffectCode EFFECT_EMBOSS = 5;       // parameter ignored; 1 channel
inline constexpr EffectCode EFFECT_SKETCH = 6;       // drawing mode 0 to 3; 1 channel
inline constexpr EffectCode EFFECT_LENS = 7;         // lens mode 1 to 7, other values 1
inline constexpr EffectCode EFFECT_FISHEYE = 8;      // parameter ignored
inline constexpr EffectCode EFFECT_SPHERE = 9;       // parameter ignored
inline constexpr EffectCode EFFECT_DOUBLE_LENS = 10; // parameter ignored
inline constexpr EffectCode EFFECT_TINT = 11;        // percent of the picture kept, toward white

// Angle constants of the lens effects, used with exactly these values.
inline constexpr double LENS_PI = 3.1415926;
inline constexpr double LENS_HALF_PI = 1.5707963;
inline constexpr double LENS_EIGHTH_PI = 0.392699075;
inline constexpr double LENS_THREE_QUARTER_PI = 2.35619445;

// Applies effect code with parameter and reports the result's channel count.
// The count is set for every known code, also when the effect fails; for an
// unknown code the result is null and the count is left alone.
uint8_t* ApplyEffect(const uint8_t* pixels, int width, int height, uint16_t channels,
                     EffectCode code, int* outChannels, int parameter);

// Every sample v becomes 255 - v, in place.
void NegateImage(uint8_t* pixels, int width, int height, uint16_t channels);

uint8_t* CreateMosaicImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int cellSize);
uint8_t* CreateStretchedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                              int percent);

// 3 x 3 convolution of a 1-channel image into a new one: weights given column
// by column, sum divided by divisor, plus offset.
uint8_t* ConvolveGray3x3(const uint8_t* pixels, int width, int height, const int weights[9],
                         int divisor, int offset);

// New 1-channel images; *outChannels is set to 1.
uint8_t* CreateEmbossedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                             int* outChannels);
uint8_t* CreateSketchImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int* outChannels, int mode);

// Lens mode 1..7 (others: 1). An axis of one pixel stays as it is (modes 3
// and 4 would divide by its length - 1).
uint8_t* CreateLensImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                         int lensMode);

// b / sqrt(r^2 - a^2), or 0 when b is 0.
double ChordRatio(double a, double b, double r);

// A picture one pixel wide or high has no ellipse to stretch and is copied.
uint8_t* CreateFisheyeImage(const uint8_t* pixels, int width, int height, uint16_t channels);
uint8_t* CreateSphereImage(const uint8_t* pixels, int width, int height, uint16_t channels);
uint8_t* CreateDoubleLensImage(const uint8_t* pixels, int width, int height, uint16_t channels);

// Keeps percent of the picture and blends the rest toward (red, green, blue).
// Results outside 0..255 (percent outside 0..100) are clamped. A 3-channel
// pixel takes the colour part of its channel, other layouts the red part.
uint8_t* CreateTintedImage(const uint8_t* pixels, int width, int height, uint16_t channels,
                           int percent, int red, int green, int blue);
