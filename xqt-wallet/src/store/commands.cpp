#include "store/commands.hpp"

#include "json/utf8.hpp"
#include "keys/seed_phrase.hpp"
#include "store/files.hpp"
#include "store/quoted_path.hpp"
#include "store/wallet_dir.hpp"
#include "text/terminal.hpp"

namespace xqt::store {

Result<StoredWallet> load_wallet(std::string_view name) {
  if (Result<void> checked = check_name(name); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::string path = wallet_file(*dir, name);

  std::expected<std::string, SystemError> text = read_file(path);
  if (text && !json::is_utf8(*text)) {
    text = std::unexpected(SystemError::with_message("stream did not contain valid UTF-8"));
  }
  if (!text) {
    return std::unexpected(
        Report::with_context("failed to read wallet " + quoted_path(path), text.error()));
  }
  std::expected<StoredWallet, json::JsonError> wallet = read_wallet_json(*text);
  if (!wallet) {
    return std::unexpected(
        Report::with_context("failed to parse " + quoted_path(path), wallet.error()));
  }
  return std::move(*wallet);
}

Result<void> new_wallet(std::string_view name) {
  if (Result<void> checked = check_new_name(name); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::expected<std::string, keys::RandomSourceError> phrase = keys::new_seed_phrase();
  if (!phrase) fatal_stop("Error: " + phrase.error().message());
  const StoredWallet wallet{std::string(name), *phrase, keys::address_from_phrase(*phrase)};

  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto made = create_dirs(*dir); !made) {
    return std::unexpected(
        Report::with_context("failed to create " + quoted_path(*dir), made.error()));
  }
  const std::string path = wallet_file(*dir, name);
  std::expected<std::string, AddressError> text = write_wallet_json(wallet);
  if (!text) return std::unexpected(Report::from_error(text.error()));
  if (auto written = write_new_file(*dir, path, *text); !written) {
    return std::unexpected(
        Report::with_context("failed to write wallet " + quoted_path(path), written.error()));
  }

  write_stdout("Created wallet: " + wallet.name + "\nAddress: " + to_string(wallet.address) +
               "\n\nIMPORTANT: write down this 12-word seed phrase and keep it offline:\n" +
               wallet.mnemonic + "\n");
  return {};
}

Result<void> show(std::string_view name, bool show_seed) {
  Result<StoredWallet> wallet = load_wallet(name);
  if (!wallet) return std::unexpected(std::move(wallet.error()));
  std::string out = "Wallet: " + text::terminal_text(wallet->name) +
                    "\nAddress: " + to_string(wallet->address) + "\n";
  if (show_seed) out += "\nSeed phrase (KEEP THIS SECRET):\n" + wallet->mnemonic + "\n";
  write_stdout(out);
  return {};
}

}  // namespace xqt::store
