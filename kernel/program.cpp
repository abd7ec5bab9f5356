#include "kernel/program.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "kernel/diagnostics.hpp"
#include "kernel/line_editing.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/startup.hpp"

namespace forth {

namespace {

// What the program writes (a file's mistakes on standard error, a message
// as it ends) is for a reader who may have gone, or a file that may not
// grow: such a write fails and the session goes on, where the signals'
// default would end it.
void survive_failed_writes() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void run(const Program& program, int argc, char** argv) {
  // Every file is read before the display opens: what is wrong with one is
  // reported where it can be read (a console still in text mode, no window
  // flashing by). The texts live as long as the program.
  survive_failed_writes();
  const CommandLine line = read_command_line(argc, argv, program.info);
  if (!init(program.words)) {
    // As a picture without memory ends it: told, and status 1.
    std::fprintf(stderr,
                 "%.*s: no memory for the Forth areas\n",
                 static_cast<int>(program.info.name.size()),
                 program.info.name.data());
    std::exit(1);
  }
  diagnostics::init();
  // Standard Forth's keyboard line, which the display's opening may take
  // the keyboard's terminal for.
  line_editing::set_line_editing(line.standard);
  program.open_display(line);
  const PreludeTexts& prelude = program.prelude;
  boot({prelude.core,
        prelude.driver,
        line.fast ? prelude.fast : std::string_view{},
        line.standard ? prelude.standard : std::string_view{}});
  // Printed text for scripts, from the first text of the user's own: what
  // the preludes print on the way (the mode's size) is no program's output.
  // The display's opening has kept standard output from the copy where it
  // shows the picture.
  output_copy::set_output_copy(line.output_copy || (line.standard && program.standard_copies_output));
  for (const SourceFile& file : line.files) evaluate_file(file);
  interpret_keyboard();
}

}  // namespace forth
