/*
 * Opens a path by starting a named program through the watcher, or by calling the default handler
 * when no program is given.
 */
#include "modules/shell/system_open.h"

#include "modules/shell/open_program.h"

namespace wenk::modules::shell {

Status open_with_program(ChildWatcher& watcher, const std::string& program, const std::string& path) {
  SpawnSpec spec;
  const auto argv = open_argv(program, path);
  // The first element is the program and the rest its arguments, so open_argv must return at least
  // one element.
  spec.program = argv.front();
  spec.args.assign(argv.begin() + 1, argv.end());
  spec.stdio = SpawnSpec::Stdio::Inherited;
  return watcher.start_unattended(spec);
}

Opener system_opener(ChildWatcher& watcher, DefaultOpener open_default) {
  return [&watcher, open_default = std::move(open_default)](const std::string& path,
                                                             const std::optional<std::string>& program) {
    return program ? open_with_program(watcher, *program, path) : open_default(path);
  };
}

}  // namespace wenk::modules::shell
