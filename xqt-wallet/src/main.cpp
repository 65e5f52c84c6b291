#include "node/balance.hpp"
#include "report.hpp"
#include "store/commands.hpp"

int main() {
  xqt::write_stderr("the command line is not built yet\n");
  return 2;
}
