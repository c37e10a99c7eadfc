// A module the program opens at first use is made of its implementation library alone; the
// build wants one source of its own for it.
