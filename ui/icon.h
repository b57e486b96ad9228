#pragma once
#include <wx/icon.h>

#include <cstddef>

// An icon decoded from ICO bytes; invalid when they do not decode.
wxIcon GetIconFromIcoData(const unsigned char* bytes, std::size_t length);
