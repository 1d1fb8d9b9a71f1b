#ifndef REDKORA_ICON_H
#define REDKORA_ICON_H

// The game window's icons, drawn at build time by mkicons: XPM data for the
// library, and the 32, 48, 64 and 128 pixel icons as _NET_WM_ICON wants them
// (width, height, then one ARGB pixel a long, row by row, for each size).
extern void *const redkora_icon;
extern const unsigned long redkora_net_wm_icon[];
extern const int redkora_net_wm_icon_length;

#endif
