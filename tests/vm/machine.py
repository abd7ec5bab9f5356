"""A small Linux machine under QEMU for the console tests: its initramfs, its
start, the keyboard and screen through QEMU's monitor, and the agent that
answers on its second serial port (see init)."""

import os
import socket
import stat
import subprocess
import time

from screen import Dump

# QEMU's key names for the characters the tests type.
_KEYS = {" ": "spc", "\n": "ret", "\b": "backspace", "+": "shift-equal", "-": "minus", ".": "dot",
         "*": "shift-8", ":": "shift-semicolon", ";": "semicolon", "'": "apostrophe", '"': "shift-apostrophe",
         "(": "shift-9", ")": "shift-0", "@": "shift-2", "!": "shift-1", "=": "equal", "/": "slash", ",": "comma",
         "<": "shift-comma", ">": "shift-dot", "$": "shift-4", "%": "shift-5", "&": "shift-7",
         "[": "bracket_left", "]": "bracket_right", "_": "shift-minus", "#": "shift-3", "?": "shift-slash",
         "|": "shift-backslash"}


def key_name(ch):
    if ch in _KEYS:
        return _KEYS[ch]
    if ch.isdigit() or "a" <= ch <= "z":
        return ch
    if "A" <= ch <= "Z":
        return "shift-" + ch.lower()
    raise ValueError(f"no key for {ch!r}")


# ---- The initramfs -----------------------------------------------------------

def _module_depends(path):
    """The modules a kernel module needs, from its .modinfo "depends=" entry."""
    data = open(path, "rb").read()
    at = data.find(b"\0depends=")
    if at < 0:
        return []
    value = data[at + 9:data.index(b"\0", at + 9)].decode()
    return [m for m in value.split(",") if m]


def modules_in_load_order(module_dir, wanted):
    """`wanted` and everything they need, each after what it needs (the
    unpacked modules have no modules.dep)."""
    order = []

    def visit(name):
        if name in order:
            return
        for dependency in _module_depends(os.path.join(module_dir, name + ".ko")):
            visit(dependency)
        order.append(name)

    for name in wanted:
        visit(name)
    return order


def _cpio_entry(name, mode, data=b"", rdev=(0, 0), ino=1):
    """One entry of a 'newc' cpio archive, as the kernel unpacks initramfs."""
    name_bytes = name.encode() + b"\0"
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name_bytes), 0]
    header = b"070701" + b"".join(b"%08x" % f for f in fields)
    out = header + name_bytes
    out += b"\0" * (-len(out) % 4) + data
    return out + b"\0" * (-len(out) % 4)


def write_initramfs(path, files, modules, module_dir, parameters=None):
    """An uncompressed initramfs: `files` maps guest paths to host files
    (copied executable), `modules` lists the kernel modules to load, in
    order, `parameters` maps a module's name to the parameters it is loaded
    with (one string); /dev/console is made for the kernel's first console."""
    parameters = parameters or {}
    entries = [("dev", stat.S_IFDIR | 0o755, b""), ("proc", stat.S_IFDIR | 0o755, b""),
               ("sys", stat.S_IFDIR | 0o755, b""), ("tmp", stat.S_IFDIR | 0o1777, b""),
               ("bin", stat.S_IFDIR | 0o755, b""), ("lib", stat.S_IFDIR | 0o755, b""),
               ("lib/modules", stat.S_IFDIR | 0o755, b"")]
    for guest, host in files.items():
        entries.append((guest, stat.S_IFREG | 0o755, open(host, "rb").read()))
    for m in modules:
        entries.append((f"lib/modules/{m}.ko", stat.S_IFREG | 0o644,
                        open(os.path.join(module_dir, m + ".ko"), "rb").read()))
    lines = "".join(f"{m} {parameters.get(m, '')}".rstrip() + "\n" for m in modules)
    entries.append(("modules", stat.S_IFREG | 0o644, lines.encode()))
    archive = [_cpio_entry(name, mode, data, ino=i + 1) for i, (name, mode, data) in enumerate(entries)]
    archive.append(_cpio_entry("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1), ino=len(entries) + 1))
    archive.append(_cpio_entry("TRAILER!!!", 0, ino=0))
    with open(path, "wb") as f:
        f.write(b"".join(archive))


# ---- The machine ---------------------------------------------------------------

class Machine:
    """QEMU with one virtual CPU, no network and no display window; the
    monitor and the agent's serial port on Unix sockets in `work_dir`."""

    def __init__(self, work_dir, kernel, initramfs, command_line, vga, accel="tcg", firmware=None, devices=()):
        self.work_dir = work_dir
        self.log_path = os.path.join(work_dir, "serial.log")
        monitor_path = os.path.join(work_dir, "monitor.sock")
        agent_path = os.path.join(work_dir, "agent.sock")
        for p in (monitor_path, agent_path, self.log_path):
            if os.path.exists(p):
                os.unlink(p)
        command = ["qemu-system-x86_64", "-accel", accel, "-m", "256", "-smp", "1", "-nic", "none",
                   "-no-reboot", "-display", "none", "-vga", vga, "-kernel", kernel, "-initrd", initramfs,
                   "-append", command_line, "-serial", f"file:{self.log_path}",
                   "-serial", f"unix:{agent_path},server=on,wait=off",
                   "-monitor", f"unix:{monitor_path},server=on,wait=off", *devices]
        if firmware:
            command += ["-bios", firmware]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL)
        self.monitor = self._connect(monitor_path)
        self._monitor_buffer = b""
        self._read_prompt()
        self.agent = self._connect(agent_path)
        self._agent_buffer = b""

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None:
                raise RuntimeError(f"QEMU ended with status {self.process.returncode}")
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)

    def seconds(self):
        """Seconds since QEMU was started."""
        return time.monotonic() - self.started

    # The monitor.

    def _read_prompt(self):
        while b"(qemu) " not in self._monitor_buffer:
            data = self.monitor.recv(65536)
            if not data:
                raise EOFError("QEMU's monitor closed")
            self._monitor_buffer += data
        reply, _, self._monitor_buffer = self._monitor_buffer.partition(b"(qemu) ")
        return reply.decode(errors="replace")

    def command(self, line):
        self.monitor.sendall(line.encode() + b"\n")
        return self._read_prompt()

    def key(self, name, hold_ms=20):
        """Presses and releases one key, or a combination such as alt-f2."""
        self.command(f"sendkey {name} {hold_ms}")
        # The next key goes after this one's release.
        time.sleep((hold_ms + 15) / 1000)

    def type(self, text):
        for ch in text:
            self.key(key_name(ch))

    def screendump(self, name="screen"):
        path = os.path.join(self.work_dir, name + ".ppm")
        self.command(f"screendump {path}.part")
        os.replace(path + ".part", path)
        return Dump(path)

    # The agent.

    def _agent_line(self, deadline):
        while b"\n" not in self._agent_buffer:
            self.agent.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data = self.agent.recv(65536)
            except socket.timeout:
                raise TimeoutError("the machine's agent did not answer") from None
            if not data:
                raise EOFError("the agent's serial port closed")
            self._agent_buffer += data
        line, _, self._agent_buffer = self._agent_buffer.partition(b"\n")
        return line.decode(errors="replace").rstrip("\r")

    def wait_for_agent(self, timeout):
        """Until the agent's first line; what the firmware wrote on the same
        port before it (terminal codes) may begin that line."""
        deadline = time.monotonic() + timeout
        while not self._agent_line(deadline).endswith("agent ready"):
            pass

    def run(self, shell_line, timeout=20):
        """Runs a line of sh in the machine: (status, output lines)."""
        deadline = time.monotonic() + timeout
        self.agent.sendall(shell_line.encode() + b"\n")
        output = []
        while True:
            line = self._agent_line(deadline)
            if line.startswith("agent done "):
                return int(line.split()[2]), output
            output.append(line)

    def output(self, shell_line):
        status, lines = self.run(shell_line)
        if status != 0:
            raise RuntimeError(f"{shell_line!r} failed with status {status}: {lines}")
        return lines

    def serial_log(self):
        try:
            return open(self.log_path, errors="replace").read()
        except FileNotFoundError:
            return ""

    def stop(self):
        try:
            self.monitor.sendall(b"quit\n")
        except OSError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
