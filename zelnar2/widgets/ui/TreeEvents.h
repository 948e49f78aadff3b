#pragma once

// What the toolkit tells a screen reader of objects the reader cannot reach: the controls inside a
// tile (read as their tile), the popup's labels (read through its own texts), a window never
// shown. Each widget that shows or changes its text tells of it, some 130 events at a start and
// 25 at each opening of the popup, every one of an object whose parent does not list it; a reader
// asks after each and finds nothing it can place.
namespace readerevents {

// From now on only events of objects that the application's tree holds (each listed by its
// parent, up to the application) reach the reader, and no show or hide that the object's own
// state contradicts. Installed once for the program; without a reader the toolkit calls no
// handler, and this costs nothing.
void KeepToTheTree();

}  // namespace readerevents
