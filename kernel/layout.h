/* Offsets and sizes that the assembler routines and the C++ both rely on,
 * defined once. runtime.S is preprocessed, so plain macros serve both; the
 * C++ gives them typed names and checks them against its own layout.
 *
 * The machine state (struct Machine), as runtime.S reads it: */
#define FORTH_M_TOS 0         /* top of stack (EAX while machine code runs) */
#define FORTH_M_SP 4          /* data-stack pointer (ESI) */
#define FORTH_M_CURRENT 8     /* `current` */
#define FORTH_M_SOURCE 28     /* the address of `source`'s cell */
#define FORTH_M_FORTH_HEAD 60 /* the cell holding the forth chain's newest header */
#define FORTH_M_IN_POS 68     /* next character to parse */
#define FORTH_M_LINE_END 72   /* end of the current line */

/* A header: link, code address, name length, name. */
#define FORTH_HEADER_LINK 0
#define FORTH_HEADER_CODE 4
#define FORTH_HEADER_LENGTH 8
#define FORTH_HEADER_NAME 9

/* A call as the emitter lays it down: E8, then the displacement from the end
 * of the call. A created word's data field follows it. */
#define FORTH_CALL_SIZE 5
#define FORTH_CALL_DISPLACEMENT 1

/* The look-up index of the forth chain (forth_chain_index), which `bytes`
 * searches itself: the chain head it describes, its number of slots less one
 * (a power of two less one), and its slots, each 0 or a header. A name's
 * first slot is its hash masked by that number; the next ones follow,
 * wrapping round. */
#define FORTH_INDEX_HEAD 0
#define FORTH_INDEX_MASK 4
#define FORTH_INDEX_SLOTS 12

/* The hash of the one name `bytes` looks up, "db,". */
#define FORTH_DB_HASH 0x114D2A3D

/* That name as a header holds it from its length byte on, read as one cell:
 * the length 3, then "d", "b" and ",". */
#define FORTH_DB_NAME_CELL 0x2C626403
