#include "kernel/program.hpp"

#include "kernel/diagnostics.hpp"
#include "kernel/startup.hpp"

namespace forth {

void run(const Program& program, int argc, char** argv) {
  // Every file is read before the display opens: what is wrong with one is
  // reported where it can be read (a console still in text mode, no window
  // flashing by). The texts live as long as the program.
  const CommandLine line = read_command_line(argc, argv, program.info);
  init(program.words);
  diagnostics::init();
  program.open_display();
  const prelude::Texts& prelude = program.prelude;
  boot(prelude.core,
       prelude.driver,
       line.fast ? prelude.fast : std::string_view{},
       line.standard ? prelude.standard : std::string_view{});
  for (const SourceFile& file : line.files) evaluate_file(file);
  interpret_keyboard();
}

}  // namespace forth
