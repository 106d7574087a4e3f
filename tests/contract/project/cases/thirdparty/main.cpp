// A program that goes around the platform to a library below it.
#include <SDL2/SDL.h>

int main() { return SDL_Init(0); }
