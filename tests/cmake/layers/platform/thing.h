// A public header of the platform side.
