// The stb_image decoder of the comparison benchmark (TGA only).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
