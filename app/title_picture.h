#pragma once

// Draws the seascape at the top of the main menu through the video BIOS write
// string service; the cursor is left after the last cell.
void DrawTitlePicture();
