// Where no PNG library is built in (the browser page), no picture is encoded.
#include "optics/optics.h"

bool encode_rgb_png(const std::vector<uint8_t>&, int, int, std::string&)
{
    return false;
}
