// The wallet record reader: any text is read or refused; a record read is written and read back
// to the same record.
#include "check.hpp"
#include "store/wallet_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  auto read = xqt::store::read_wallet_json(xqt::fuzz::as_text(data, size));
  if (!read) {
    check(!read.error().reason().empty(), "a refusal has a reason");
    return 0;
  }
  auto written = xqt::store::write_wallet_json(*read);
  check(written.has_value(), "a record read can be written");
  auto again = xqt::store::read_wallet_json(written->view());
  check(again.has_value(), "a record written can be read");
  check(again->name == read->name && again->mnemonic.view() == read->mnemonic.view() &&
            again->address == read->address,
        "a record survives writing and reading");
  return 0;
}
