// The pictures of Torvane's window: the window icon and the rating dialog's picture.
#pragma once

extern const char* const kTorvaneIcon[];    // icon 102
extern const char* const kPicsBitmap[];     // bitmap 110
