#ifndef REDKORA_SCREEN_H
#define REDKORA_SCREEN_H

// The window and the picture's way to it. The game draws a 320 x 240 picture
// on stage() and calls present(); this module shows it on the screen itself,
// or in a window of k times its size, each picture pixel a k x k block.
// It knows nothing of the game.

#include <allegro.h>

constexpr int PICTURE_W = 320;
constexpr int PICTURE_H = 240;
constexpr int SCALE_AUTO = 0;   // REDKORA_SCALE unset, "auto" or not understood
constexpr int SCALE_FULL = -1;  // "full": the whole desktop, the picture centred on black
constexpr int SCALE_MOST = 16;  // a larger factor is not tried

int scale_factor(int desktop_w, int desktop_h,
                 int percent);        // largest k within percent % of both; at least 1
int scale_setting(const char *text);  // SCALE_AUTO, SCALE_FULL or a factor from 1 up
void scale_rows(const BITMAP *from, BITMAP *to, int k, int x, int y, int first, int rows);

void prepare_window();  // before the library starts: the window's icon
void watch_display();   // after it started: a lost display ends the process at once
void open_screen();     // the mode for REDKORA_SCALE; ends the process with status 1 when none opens
void close_screen();    // releases what open_screen() made; the library closes the mode
BITMAP *stage();        // what the game draws on in place of the screen
// Once a frame, in every loop that shows something: waits for the retrace,
// makes the switch between the window and full screen that F11 asked for,
// and shows what changed on the stage since the last frame. 1 when the
// window's close button has been pressed.
int frame();

#endif
