# Register-level routines of the kernel: the run-time routines that play with
# return addresses, the few-instruction primitives, and the two bridges
# between machine code and C++.
#
# Register roles, the contract every word keeps (the prelude's raw machine
# code relies on it too):
#
#   EAX   top of the data stack (TOS), held in the register, not in memory
#   ESI   data-stack pointer: address of the second item; the stack grows down
#   ESP   return stack: the processor's own stack
#   EBX, ECX, EDX, EDI   scratch: any word may change them
#   EBP   untouched by Forth code (callee-saved for C++)
#   DF    clear at all times; AC and TF clear too (see clear_flags)
#
# Push x: ESI -= 4, [ESI] = EAX, EAX = x.   Pop: LODSD.
#
# A header, in the header space (no alignment, no padding):
#
#   +0  link   -> previous header of the same chain, 0 in the oldest
#   +4  code   -> first byte of the word's machine code
#   +8  length of the name (one byte)
#   +9  the name's bytes
#
# A compiled colon definition is a run of direct calls, the last one turned
# into a jump:
#
#   E8 rel32(word1)
#   E8 rel32(do_lit) <cell n>      a number
#   E9 rel32(wordk)                the final call, now a tail jump (else C3)
#
# (With --fast, the definitions after its library take the shapes that
# kernel/code_shapes.hpp lists instead.)
#
# A variable, built in or made by create:  E8 rel32(do_var) <cell value>
# A C++ word's stub:                       E8 rel32(forth_bridge) <cell fn>

#include "kernel/layout.h"

        .intel_syntax noprefix
        .text

        M_TOS = FORTH_M_TOS
        M_SP = FORTH_M_SP
        M_CURRENT = FORTH_M_CURRENT
        M_SOURCE = FORTH_M_SOURCE
        M_FORTH_HEAD = FORTH_M_FORTH_HEAD
        M_IN_POS = FORTH_M_IN_POS
        M_LINE_END = FORTH_M_LINE_END

# What the bridges push before they look at their callers' stack: five
# registers (EBX, ECX, EDX, EDI, EBP) in forth_bridge; four (EBP, EBX, ESI,
# EDI) and the two stacks' pointers in forth_execute.
        BRIDGE_SAVED = 5 * 4
        EXECUTE_SAVED = 6 * 4

# ---------------------------------------------------------------- flags

# Forth code may set any flag (a POPF in the prelude's raw bytes can). The
# C++ and the libraries want DF clear; with AC set every unaligned access
# they make faults, and with TF set every instruction traps. Whatever enters
# C++ from Forth code, a bridge or a signal, clears all three first. Through
# SS, as the segments below: the only memory access is the push, and one
# that faults still reaches the fault handling. The bridges write the flags
# only when one is set: reading them takes far less time than writing them.
        FLAGS_AC = 0x40000
        FLAGS_DF = 0x400
        FLAGS_TF = 0x100
        FLAGS_CLEARED = FLAGS_AC | FLAGS_DF | FLAGS_TF
.macro clear_flags
        pushfd
        test dword ptr ss:[esp], FLAGS_CLEARED
        lea esp, [esp + 4]      # LEA leaves the flags alone
        jz 9f
        pushfd
        and dword ptr ss:[esp], ~FLAGS_CLEARED
        popfd
9:
.endm

# ---------------------------------------------------------------- segments

# Forth code may load any segment register (the prelude's raw bytes can hold
# anything), but the C library finds its thread data through GS. Whatever
# enters C++ from Forth code, a bridge or a signal, first puts back the
# selectors the program started with. They are read through SS, which user
# code cannot make unusable without faulting. The bridges load them only
# when one differs: loading a selector takes far longer than reading it.
.macro restore_segments
        mov ds, word ptr ss:[forth_segments + 0]
        mov es, word ptr ss:[forth_segments + 2]
        mov fs, word ptr ss:[forth_segments + 4]
        mov gs, word ptr ss:[forth_segments + 6]
.endm

# Sets ZF when DS, ES, FS and GS hold the selectors they started with,
# reading them through SS; changes ECX and EDX. Reading a selector costs
# little, loading one much more.
.macro segments_as_saved
        mov ecx, es
        shl ecx, 16
        mov cx, ds
        mov edx, gs
        shl edx, 16
        mov dx, fs
        xor ecx, ss:[forth_segments + 0]
        xor edx, ss:[forth_segments + 4]
        or ecx, edx
.endm

# void forth_save_segments(): remembers DS, ES, FS and GS, once at start-up.
        .globl forth_save_segments
forth_save_segments:
        mov word ptr [forth_segments + 0], ds
        mov word ptr [forth_segments + 2], es
        mov word ptr [forth_segments + 4], fs
        mov word ptr [forth_segments + 6], gs
        ret

# The kernel's signal handler, void (int, siginfo_t*, void*): the flags and
# the segments first (Linux clears DF and TF for a handler, but not AC),
# then the C++ handler with the same arguments. Returning from the handler
# gives the interrupted code its own flags back.
        .globl forth_signal_entry
forth_signal_entry:
        clear_flags
        restore_segments
        jmp forth_on_signal

# ---------------------------------------------------------------- bridges

# An interrupt (SIGINT) that arrives while C++ runs stays pending in
# forth_interrupt_pending; the bridges act on it on their way into Forth code
# through forth_crossing, which abandons what runs, or
# returns while interrupts are held (during the prelude). So they do on
# forth_serve_pending, a back-end's periodic service that came due while C++
# ran (kernel/service.cpp). From the labelled points on,
# the bridges are as good as Forth code: the handler abandons at once there.

# Forth code runs on a return stack of its own and C++ on the system's
# stack (kernel/machine.cpp): forth_execute moves from the one to the other,
# and the bridge back for the C++ word, so that no C++ frame lies where
# Forth code can reach it. What the bridge pushes on the return stack is
# Forth code's own: its scratch registers and EBP, which Forth code leaves
# alone and forth_execute keeps on the system's stack anyway.

# Machine code calling C++. Reached from a word's stub, so [ESP] is the
# address of the cell holding the C++ function and [ESP+4] the word's caller.
# Every scratch register survives, so C++ words may be called from loops.
        .p2align 4
        .globl forth_bridge
forth_bridge:
        clear_flags
        push ebx
        push ecx
        push edx
        push edi
        push ebp
        segments_as_saved
        jnz 3f
1:      mov [forth_machine + M_TOS], eax
        mov [forth_machine + M_SP], esi
        mov ebp, esp
        mov [forth_return_sp], esp      # where Forth code the C++ word runs goes on
        mov esp, [forth_system_sp]
        and esp, -16            # C++ and the libraries want a 16-byte aligned stack
        mov eax, [ebp + BRIDGE_SAVED]   # the stub's return address: its function cell
        call [eax]
        mov esp, ebp
        cmp word ptr [forth_pending], 0         # either flag
        jne 2f
        .globl forth_bridge_return
forth_bridge_return:
        mov eax, [forth_machine + M_TOS]
        mov esi, [forth_machine + M_SP]
        pop ebp
        pop edi
        pop edx
        pop ecx
        pop ebx
        lea esp, [esp + 4]      # skip the pointer to the function cell
        ret
        .globl forth_bridge_end
forth_bridge_end:
2:      mov esp, [forth_system_sp]
        and esp, -16
        call forth_crossing
        mov esp, ebp
        jmp forth_bridge_return
3:      restore_segments
        jmp 1b

# void forth_execute(cell xt): C++ running a Forth word on forth_machine's
# data stack, and on the return stack at forth_return_sp. Keeps the
# registers the C calling convention makes callee-saved, and the two
# stacks' pointers, on the system's stack; the word's return lands on that
# stack again wherever the word left ESP.
        .p2align 4
        .globl forth_execute
forth_execute:
        push ebp
        push ebx
        push esi
        push edi
        push dword ptr [forth_system_sp]
        push dword ptr [forth_return_sp]
        mov [forth_system_sp], esp
        mov edx, [esp + EXECUTE_SAVED + 4]      # xt, above the return address
        cmp word ptr [forth_pending], 0         # either flag
        jne 2f
        .globl forth_execute_enter
forth_execute_enter:
        mov esp, [forth_return_sp]
        mov eax, [forth_machine + M_TOS]
        mov esi, [forth_machine + M_SP]
        call edx
        .globl forth_execute_return
forth_execute_return:
        clear_flags             # on the return stack: memcheck takes a push right after the switch for a bad write
        mov esp, ss:[forth_system_sp]   # through SS: DS is Forth code's still
        segments_as_saved
        jnz 3f
1:      mov [forth_machine + M_TOS], eax
        mov [forth_machine + M_SP], esi
        pop dword ptr [forth_return_sp]
        pop dword ptr [forth_system_sp]
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret
2:      push edx
        mov ebp, esp
        and esp, -16
        call forth_crossing
        mov esp, ebp
        pop edx
        jmp forth_execute_enter
3:      restore_segments
        jmp 1b

# void forth_on_stack(void (*fn)(void*), void* context, void* top): runs
# fn(context) on another stack, the Forth return stack, and comes back to
# the caller's. top is 16-byte aligned, and so is the stack fn is called on.
        .globl forth_on_stack
forth_on_stack:
        push ebp
        mov ebp, esp
        mov eax, [ebp + 8]
        mov ecx, [ebp + 12]
        mov esp, [ebp + 16]
        sub esp, 12
        push ecx
        call eax
        mov esp, ebp
        pop ebp
        ret

# ---------------------------------------------------------------- run time

# From here to forth_routines_end: the routines compiled code calls, Forth
# code as much as anything in the code space. They start on a cache line,
# so that how fast they run does not depend on what the linker happened to
# put before them; packed together, the ones a loop calls share few lines
# (padding each to a boundary of its own measured slower).
        .p2align 6
        .globl forth_routines_begin
forth_routines_begin:

# do_var ( -- addr ): the return address is the data field that follows the
# call; it becomes TOS, and the variable's caller is reached by a jump: a
# return there would go elsewhere than the call it matches, which the
# processor predicts wrong every time.
        .globl do_var
do_var:
        sub esi, 4
        mov [esi], eax
        pop eax
        pop edx
        jmp edx

# do_lit ( -- n ): pushes the cell after the call and returns past it.
        .globl do_lit
do_lit:
        sub esi, 4
        mov [esi], eax
        pop edx
        mov eax, [edx]
        add edx, 4
        jmp edx

# does_patch ( -- ): called from a defining word after its create. Points the
# newest word's call (to do_var) at our return address X, which is the
# defining word's call to does_enter, and returns from the defining word.
        .globl does_patch
does_patch:
        pop edx                         # X
        mov ecx, [forth_machine + M_CURRENT]
        mov ecx, [ecx]                  # chain head
        mov ecx, [ecx]                  # newest header
        mov ecx, [ecx + FORTH_HEADER_CODE]      # its code address C
        mov ebx, edx
        sub ebx, ecx
        sub ebx, FORTH_CALL_SIZE
        mov [ecx + FORTH_CALL_DISPLACEMENT], ebx        # call X instead of do_var
        ret

# does_enter ( -- addr ): entered from a created word W through X. Leaves W's
# data field in TOS and returns into the body that follows the call.
        .globl does_enter
does_enter:
        sub esi, 4
        mov [esi], eax
        pop eax                         # body
        xchg eax, [esp]                 # W's data field <-> body
        ret

# ---------------------------------------------------------------- primitives

        .globl prim_fetch               # @ ( addr -- x )
prim_fetch:
        mov eax, [eax]
        ret

        .globl prim_store               # ! ( x addr -- )
prim_store:
        mov edx, [esi]
        mov [eax], edx
        mov eax, [esi + 4]
        add esi, 8
        ret

        .globl prim_cfetch              # c@ ( addr -- c )
prim_cfetch:
        movzx eax, byte ptr [eax]
        ret

        .globl prim_cstore              # c! ( c addr -- )
prim_cstore:
        mov edx, [esi]
        mov [eax], dl
        mov eax, [esi + 4]
        add esi, 8
        ret

        .globl prim_plus                # + ( a b -- a+b )
prim_plus:
        add eax, [esi]
        add esi, 4
        ret

        .globl prim_rot                 # rot ( a b c -- b c a )
prim_rot:
        mov edx, [esi + 4]
        mov ecx, [esi]
        mov [esi + 4], ecx
        mov [esi], eax
        mov eax, edx
        ret

        .globl prim_sp_fetch            # sp@ ( -- addr )
prim_sp_fetch:
        sub esi, 4
        mov [esi], eax
        mov eax, esi
        ret

        .globl prim_call                # call, ( i*x addr -- j*x )
prim_call:
        mov edx, eax
        lodsd
        jmp edx

# bytes ( x1 .. xk k -- ): evaluates "db," k times. As long as the index
# finds db, and db, leaves the input as it found it, evaluating that text
# comes down to what is done here: the input set once as the parse of its
# one word leaves it, the name looked up afresh for each byte (so the newest
# db, is the one that runs), and a call. Whatever else happens hands over to
# forth_bytes_resume, which carries on exactly as evaluate would.
        TEXT = forth_bytes_text
        .globl prim_bytes
prim_bytes:
        mov ecx, eax
        lodsd
        test ecx, ecx
        jz 9f
        mov edx, [forth_machine + M_SOURCE]
        push dword ptr [edx]            # the caller's input
        push dword ptr [forth_machine + M_IN_POS]
        push dword ptr [forth_machine + M_LINE_END]
        push ecx                        # evaluations still to make
        mov dword ptr [edx], offset TEXT + 3
        mov dword ptr [forth_machine + M_IN_POS], offset TEXT + 4
        mov dword ptr [forth_machine + M_LINE_END], offset TEXT + 3
2:      mov ecx, [forth_machine + M_FORTH_HEAD]
        mov ecx, [ecx]
        cmp ecx, [forth_chain_index + FORTH_INDEX_HEAD]
        jne 6f                          # the index is out of date
        mov edx, [forth_chain_index + FORTH_INDEX_MASK]
        mov ebx, FORTH_DB_HASH
3:      and ebx, edx
        mov ecx, [forth_chain_index + FORTH_INDEX_SLOTS + ebx * 4]
        test ecx, ecx
        jz 6f                           # no db, (the text may be a number)
        cmp dword ptr [ecx + FORTH_HEADER_LENGTH], FORTH_DB_NAME_CELL
        je 4f
        inc ebx
        jmp 3b
4:      call [ecx + FORTH_HEADER_CODE]
        mov edx, [forth_machine + M_SOURCE]
        cmp dword ptr [edx], offset TEXT + 3
        jne 5f
        cmp dword ptr [forth_machine + M_IN_POS], offset TEXT + 4
        jne 5f
        cmp dword ptr [forth_machine + M_LINE_END], offset TEXT + 3
        jne 5f
        dec dword ptr [esp]
        jnz 2b
        add esp, 4
        pop dword ptr [forth_machine + M_LINE_END]
        pop dword ptr [forth_machine + M_IN_POS]
        mov edx, [forth_machine + M_SOURCE]
        pop dword ptr [edx]
9:      ret
5:      dec dword ptr [esp]             # db, ran and moved the input
        mov ecx, 1
        jmp 7f
6:      xor ecx, ecx                    # this evaluation is still to make
7:      sub esi, 20                     # ( source in-pos line-end k ran )
        mov [esi + 16], eax
        mov edx, [esp + 12]
        mov [esi + 12], edx
        mov edx, [esp + 8]
        mov [esi + 8], edx
        mov edx, [esp + 4]
        mov [esi + 4], edx
        mov edx, [esp]
        mov [esi], edx
        mov eax, ecx
        add esp, 16
        call forth_bridge               # a C++ word's stub: returns to our caller
        .long forth_bytes_resume

        .globl forth_routines_end
forth_routines_end:

# ---------------------------------------------------------------- serving

# A back-end's periodic service (kernel/service.cpp) while Forth code runs.
# The timer's handler, entered like the kernel's own: the flags and the
# segments first.
        .globl forth_timer_entry
forth_timer_entry:
        clear_flags
        restore_segments
        jmp forth_on_timer

# Where the timer's handler diverts Forth code it found running: the handler
# has pushed the interrupted instruction's address, so [ESP] is where to go
# back to. Everything the interrupted code may hold is kept on its own stack,
# below what it uses: the flags, the general registers, the segment
# registers and the x87/SSE state. The service runs as C++ does, with the
# program's segments, DF, AC and TF clear, and may abandon what runs (an
# interrupt); else the interrupted code goes on at that very instruction.
# This routine is no Forth code: a signal here waits for the next crossing.
        .globl forth_serve_entry
forth_serve_entry:
        pushfd
        pushad
        push ds
        push es
        push fs
        push gs
        restore_segments
        clear_flags
        mov ebp, esp
        and esp, -16
        sub esp, 512
        fxsave [esp]
        call forth_crossing
        fxrstor [esp]
        mov esp, ebp
        pop gs
        pop fs
        pop es
        pop ds
        popad
        popfd
        ret

        .data
forth_segments:                 # DS, ES, FS, GS as the program started
        .short 0, 0, 0, 0
# The two flags the bridges look at, side by side in one word, so that one
# compare sees either: each is a byte of its own to C++ (kernel/runtime.hpp).
        .p2align 1
        .globl forth_interrupt_pending, forth_serve_pending
forth_pending:
forth_interrupt_pending:
        .byte 0
forth_serve_pending:
        .byte 0
        .p2align 2
        .globl forth_return_sp, forth_system_sp
forth_return_sp:                # see kernel/runtime.hpp
        .long 0
forth_system_sp:
        .long 0

        .section .note.GNU-stack, "", @progbits
