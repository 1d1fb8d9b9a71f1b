#ifndef REDKORA_MAP_H
#define REDKORA_MAP_H

// Board operations on the list held in `cells`. Every cell is reached by
// walking the links; offsets count along the list, across row ends and
// across the seam between cell 100 and cell 101.

// Cursor.
int get_position();
int get_status(int offset);
int is_locked(int offset);
void mark_rel(int delta);
void mark_abs(int index);

// Placing and shots.
int change_status(int index, int side, int new_status);
void lock_neighbours(int index, int side);

// Sinking isles and counting shots.
int atlantis(int side);
int get_tried_cells(int side);

// The computer's preferred target on the human's board, or -1.
int victim();

#endif
