// SPDX-License-Identifier: GPL-3.0-or-later
// Qt adds the compiled artwork to this library as objects that travel to every program
// linking it (a static library's own archive would let the linker drop them); the library
// itself needs one source to exist.
