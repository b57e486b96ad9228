/*
 * Steps playback factors along a doubling ladder, and formats their tooltip.
 */
#include "ui/playback_speed.h"

int NextFastForwardFactor(int factor) {
    if (factor < 2) return 2;
    return factor * 2 <= kMaxPlayFactor ? factor * 2 : factor;
}

// For example, -4 becomes -8, and any factor above -2 becomes -2.
int NextRewindFactor(int factor) { return -NextFastForwardFactor(factor <= -2 ? -factor : 0); }

wxString FactorTooltip(int factor) { return wxString::Format("%dx", 2 * factor); }
