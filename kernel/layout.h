/* Offsets and sizes that the assembler routines and the C++ both rely on,
 * defined once. runtime.S is preprocessed, so plain macros serve both; the
 * C++ gives them typed names and checks them against its own layout.
 *
 * The machine state (struct Machine), as runtime.S reads it: */
#define FORTH_M_TOS 0     /* top of stack (EAX while machine code runs) */
#define FORTH_M_SP 4      /* data-stack pointer (ESI) */
#define FORTH_M_CURRENT 8 /* `current` */

/* A header: link, code address, name length, name. */
#define FORTH_HEADER_LINK 0
#define FORTH_HEADER_CODE 4
#define FORTH_HEADER_LENGTH 8
#define FORTH_HEADER_NAME 9

/* A call as the emitter lays it down: E8, then the displacement from the end
 * of the call. A created word's data field follows it. */
#define FORTH_CALL_SIZE 5
#define FORTH_CALL_DISPLACEMENT 1
