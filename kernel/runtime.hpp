// The assembler routines of runtime.S, seen from C++. None of them follows the
// C calling convention: they are only ever called from machine code, and C++
// takes only their addresses.
#pragma once

#include <signal.h>

#include "kernel/machine.hpp"

extern "C" {
void forth_bridge();
void do_var();
void do_lit();
void does_patch();
void does_enter();
void prim_fetch();
void prim_store();
void prim_cfetch();
void prim_cstore();
void prim_plus();
void prim_rot();
void prim_sp_fetch();
void prim_call();
void prim_bytes();

// The text `bytes` evaluates, "db," (followed by a NUL), and the C++ word it
// hands over to when evaluating it takes more than running db, (words.cpp).
extern const char forth_bytes_text[4];
void forth_bytes_resume();

// Segment registers: saved once at start-up, put back by the bridges and by
// forth_signal_entry, the kernel's signal handler (which then calls
// forth_on_signal).
void forth_save_segments();
void forth_signal_entry(int, siginfo_t*, void*);

// Stretches of runtime.S where the processor counts as running Forth code.
void forth_routines_begin();
void forth_routines_end();
void forth_bridge_return();
void forth_bridge_end();
void forth_execute_enter();
void forth_execute_return();

// Forth code's return stack and the system's (kernel/machine.cpp): where
// forth_execute enters Forth code, the return stack's top or where the
// newest bridge left it for C++, and where the bridges run C++, just below
// the newest forth_execute's frame. forth_execute keeps both and puts them
// back when it returns; what lands from a jump out of it (recovery, catch)
// puts back its own.
extern volatile forth::cell forth_return_sp;
extern volatile forth::cell forth_system_sp;

// Set by the SIGINT handler when it cannot abandon at once; the bridges call
// forth_crossing when they find it set. It and forth_serve_pending are the
// two bytes of one word in runtime.S, which the bridges test at once.
extern volatile std::uint8_t forth_interrupt_pending;

// A back-end's periodic service (kernel/service.cpp): the timer's handler,
// entered through forth_timer_entry, diverts Forth code to forth_serve_entry,
// or sets forth_serve_pending for the bridges. forth_crossing serves what is
// pending and then acts on a pending interrupt.
extern volatile std::uint8_t forth_serve_pending;
void forth_crossing();
void forth_timer_entry(int, siginfo_t*, void*);
void forth_on_timer(int, siginfo_t*, void*);
void forth_serve_entry();
}

namespace forth {
template <typename F>
inline cell code_addr(F* f) {
  return addr_of(reinterpret_cast<const void*>(f));
}
}  // namespace forth
