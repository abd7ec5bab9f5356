#include "kernel/program.hpp"

#include "kernel/diagnostics.hpp"
#include "kernel/line_editing.hpp"
#include "kernel/output_copy.hpp"
#include "kernel/startup.hpp"

namespace forth {

void run(const Program& program, int argc, char** argv) {
  // Every file is read before the display opens: what is wrong with one is
  // reported where it can be read (a console still in text mode, no window
  // flashing by). The texts live as long as the program.
  const CommandLine line = read_command_line(argc, argv, program.info);
  init(program.words);
  diagnostics::init();
  // Standard Forth's keyboard line, which the display's opening may take
  // the keyboard's terminal for.
  line_editing::set_line_editing(line.standard);
  program.open_display(line);
  const prelude::Texts& prelude = program.prelude;
  boot(prelude.core,
       prelude.driver,
       line.fast ? prelude.fast : std::string_view{},
       line.standard ? prelude.standard : std::string_view{});
  // Printed text for scripts, from the first text of the user's own: what
  // the preludes print on the way (the mode's size) is no program's output.
  // The display's opening has kept standard output from the copy where it
  // shows the picture.
  output_copy::set_output_copy(line.output_copy || (line.standard && program.standard_copies_output));
  for (const SourceFile& file : line.files) evaluate_file(file);
  interpret_keyboard();
}

}  // namespace forth
