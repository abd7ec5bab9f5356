/* vga.h: a small video-mode library with svgalib's calls and mode numbers.
 *
 * The graphics memory is always one byte a pixel (a palette index), rows
 * vga_getxdim() bytes apart, starting at vga_getgraphmem().  Pixel values show
 * in the standard VGA 256-colour default palette.
 *
 * Where the memory comes from:
 *   - the environment variable VGA_MEMORY_FILE, when set, names a file that is
 *     mapped as the graphics memory; on every mode change it is cut or grown to
 *     exactly width x height bytes, pixels from offset 0;
 *   - otherwise, on a Linux virtual terminal with a framebuffer device
 *     ($FRAMEBUFFER, else /dev/fb0), the device itself when it can show the
 *     mode at 8 bits a pixel, or else an 8-bit copy that is converted into the
 *     device's own pixel format (see vga_present); where the device's colour
 *     map is fixed, each colour shows as the nearest one the map has;
 *   - otherwise an ordinary memory mapping of the mode's size, seen by no one.
 *
 * The library changes no terminal setting. It writes a message only where a
 * framebuffer device is there but cannot show a mode (it may not be opened,
 * the program is not on a virtual terminal, its pixels are of a kind the
 * library cannot draw in, ...): one line on standard error, "program:
 * device: reason", before the mode falls back to memory that no one sees.  Text mode
 * comes back with the device's settings and colour map as they were at
 * vga_init.  When the environment variable VGA_DEBUG is set (to anything but
 * an empty string), each system call of the library's that fails is told as
 * well, one line on standard error, "program: vgalib: CALL failed: ENAME
 * (N)", signal handlers included.
 *
 * Signals.  SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE and
 * SIGILL are caught where they still have their default action at vga_init
 * (a handler the program installed first, or an ignored signal, stays as it
 * is): each gives the console back its text mode before the process ends.
 * Text mode also comes back at exit().  While a converted copy is shown the
 * library uses SIGALRM and ITIMER_REAL.  A file size limit (RLIMIT_FSIZE)
 * that the memory file cannot be grown within makes it fall back to ordinary
 * memory rather than raise SIGXFSZ.  No descriptor of the library's takes
 * 0, 1 or 2.
 *
 * On a virtual terminal the library follows its console:
 *   - switching: while a graphics mode is shown, the console switches under
 *     the library's control (VT_PROCESS), with SIGUSR1 as the release and
 *     SIGUSR2 as the acquire signal.  On release the console gets back its
 *     text mode, saved settings and colour map and the switch goes ahead; on
 *     acquire the mode, its palette and its picture come back as they were.
 *     Meanwhile the program keeps drawing at the same address, and nothing
 *     of it reaches the device;
 *   - job control: SIGTSTP (caught where it has its default action) gives the
 *     console back, with the terminal's own switching, before the process
 *     stops; SIGCONT (likewise) shows the picture again once the process is
 *     in the console's foreground and the console is on the screen;
 *   - a mode change made while the console is not the foreground process's
 *     or not on the screen waits until it is.
 * These handlers restart interrupted system calls (SA_RESTART), run on the
 * alternate signal stack where there is one, hold off each other and SIGINT,
 * and leave the signals of processor faults deliverable.
 */
#ifndef VGALIB_VGA_H
#define VGALIB_VGA_H

#ifdef __cplusplus
extern "C" {
#endif

/* Mode numbers. */
#define TEXT 0 /* the console's text mode; reported as 80 x 25 */
#define G320x200x256 5
#define G640x480x256 10
#define G800x600x256 11
#define G1024x768x256 12

/* Prepares the library: chooses where the graphics memory comes from and
 * installs the signal handlers.  Safe to call more than once.  Returns 0. */
int vga_init(void);

/* Switches to a mode (clearing its screen).  Returns 0, or -1 for a mode
 * number the library does not know, in which case nothing changes. */
int vga_setmode(int mode);

/* The graphics memory is always linear here.  Returns its size in bytes. */
int vga_setlinearaddressing(void);

/* The first byte of the current mode's graphics memory. */
unsigned char* vga_getgraphmem(void);

/* The current mode's width and height in pixels (80 x 25 in TEXT). */
int vga_getxdim(void);
int vga_getydim(void);

/* ---- Extensions of this library (not part of the svgalib interface) ---- */

/* Brings the graphics memory onto the screen when it is a converted copy of
 * what the device shows; does nothing when the memory is the device's own or
 * no device is used.  A timer also does this at a steady rate while a
 * converted copy is shown; calling it before waiting for input makes sure
 * everything drawn so far is visible. */
void vga_present(void);

/* Gives the console back its text mode, the screen settings it had at
 * vga_init and its own switching, for good: nothing takes it again before
 * the next vga_setmode.  Safe to call from a signal handler and more than
 * once; the library's mode and memory stay as they are (drawing goes on
 * unseen) until the next vga_setmode.  The memory file is left as TEXT
 * leaves it, 80 x 25 cleared bytes, the picture going on in ordinary
 * memory. */
void vga_restore(void);

/* 1 when the descriptor fd is the terminal on which the library shows its
 * picture (the virtual terminal it took as its console), else 0: a file, a
 * pipe, another terminal, or no console in use at all. */
int vga_shows_on(int fd);

#ifdef __cplusplus
}
#endif

#endif /* VGALIB_VGA_H */
