#ifndef REDKORA_ICON_H
#define REDKORA_ICON_H

// The game window's icon as XPM data, drawn at build time by mkicons.
extern void *const redkora_icon;

#endif
