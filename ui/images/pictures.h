#pragma once
// The PNG pictures that the generator draws, each with the file name under
// which it is written and embedded.
#include <wx/image.h>

#include <string>
#include <vector>

struct NamedPicture {
    std::string fileName;
    wxImage image;
};

// The nine 24 x 24 RGBA playback tool images, in tool order.
std::vector<NamedPicture> DrawToolImages();

// The nine 32 x 32 RGB mouse PTZ cursors, in grid-cell order; magenta is
// transparent.
std::vector<NamedPicture> DrawPtzCursors();
