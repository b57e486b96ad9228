#pragma once
// The speed ladder of the playback tools: factors of normal speed, doubled
// by each further press of fast forward or rewind.
#include <wx/string.h>

#include "clientlib/qsapi.h"

// Doubling stops here, so that factor x 100 stays within what the library accepts.
constexpr int kMaxPlayFactor = QSAPI_MAX_PLAY_SPEED / 100;

// Fast forward: 2, then doubled while already fast forwarding.
int NextFastForwardFactor(int factor);

// Rewind: -2, then doubled while already rewinding.
int NextRewindFactor(int factor);

// The tooltip of a pressed fast forward or rewind tool: twice the factor, as "4x".
wxString FactorTooltip(int factor);
