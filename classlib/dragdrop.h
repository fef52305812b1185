// The drag manager: one drag at a time, from a source control to the control under the
// cursor. The source's window takes the mouse capture; every move asks the control under the
// cursor (a windowed control, or a windowless child of one, skipping hidden and disabled
// windows) whether it accepts the source (DragOver with enter, move and leave) and shows the
// drop or no-drop cursor. Releasing the button drops on the last control that accepted
// (DragDrop), Esc, the right button or a lost capture cancel; in every case the capture is
// released first and the source's EndDrag follows, with a null target when nothing took the
// drop.
#pragma once
#include <windows.h>

class TControl;
class TWinControl;

// Starts a drag from source. Immediate starts at once (StartDrag on the source, then a first
// move at the cursor); otherwise the drag starts after the mouse has moved the system's drag
// distance with the button held. Nothing when a drag is already under way.
void BeginDrag(TControl *source, bool immediate);
// Whether a drag is under way (also while it waits for the start distance).
bool Dragging();
// The source of the drag under way; null when none.
TControl *DragSource();
// The control the drag is over and whether it accepted the source.
TControl *DragTarget();
bool DragAccepted();

// The mouse at a screen point during the drag: the target is found and asked again.
void DragMoveTo(POINT screen);
// The button released at a screen point: drops there (on an accepting target) and ends the drag.
void DragDropAt(POINT screen);
// Ends the drag without a drop.
void CancelDrag();

// The control that would take a drag at the screen point: the deepest visible, enabled
// window of the layer there, or its topmost visible, enabled windowless child at the point.
TControl *FindDragTarget(POINT screen);

// Called by TWinControl::WndProc first: true when the message belonged to the drag (mouse and
// keys of the capturing window while a drag is under way).
bool DragMessage(TWinControl *window, UINT msg, WPARAM wp, LPARAM lp);
// Called when a control is destroyed: a drag from it ends without events; it stops being the
// target.
void DragControlDestroyed(TControl *control);

// A whole drag as the mouse does it, for tests and the test channel: starts from source, moves
// to the screen point and drops there. Returns the control the drop landed on (null: none).
TControl *DragAndDrop(TControl *source, POINT screen);
