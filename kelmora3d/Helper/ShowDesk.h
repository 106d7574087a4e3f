// The desk mode: the walkthrough pauses, the desk shows the information
// text over the frozen last frame until the visitor leaves it, and the
// walkthrough resumes with a black screen and a fresh frame clock.
#pragma once

// False when the screen could not be cleared afterwards (reported); the
// walkthrough goes on either way.
bool ShowDesk();
