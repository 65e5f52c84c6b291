#include "store/commands.hpp"

#include "confine/confine.hpp"
#include "keys/seed_phrase.hpp"
#include "store/internal/files.hpp"
#include "store/internal/quoted_path.hpp"
#include "store/internal/wallet_dir.hpp"
#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace xqt::store {

namespace {

// The wallet directory, once `name` is known to be a wallet's name.
Result<std::string> wallet_dir_for(std::string_view name) {
  if (Result<void> checked = check_name(name); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return wallet_dir();
}

// Opens the wallet file of `name` in the wallet directory `dir`, enters the first phase of
// `confinement`, then reads and parses the file.
Result<StoredWallet> read_wallet(const std::string& dir, std::string_view name,
                                 confine::Confinement& confinement) {
  const std::string file_name = std::string(name) + ".json";
  const std::string path = wallet_file(dir, name);
  const auto read_failure = [&](const SystemError& error) {
    return std::unexpected(
        Report::with_context("failed to read wallet " + quoted_path(path), error));
  };

  std::expected<UniqueFd, SystemError> file = open_wallet_file(dir, file_name);
  if (!file) return read_failure(file.error());
  if (auto entered = confinement.enter(confine::Phase::kOpened); !entered) {
    return std::unexpected(Report::from_error(entered.error()));
  }
  std::expected<keys::SecretBuffer, SystemError> text = read_wallet_file(*file);
  file->reset();
  if (text && !xqt::text::is_utf8(text->view())) {
    text = std::unexpected(SystemError::with_message("stream did not contain valid UTF-8"));
  }
  if (!text) return read_failure(text.error());
  std::expected<StoredWallet, json::JsonError> wallet = read_wallet_json(text->view());
  if (!wallet) {
    return std::unexpected(
        Report::with_context("failed to parse " + quoted_path(path), wallet.error()));
  }
  // An address put in from elsewhere would be shown beside the user's own phrase, and queried:
  // the user is told, and the command goes on (a file made by hand may hold no phrase at all).
  if (!keys::phrase_has_address(wallet->mnemonic.view(), wallet->address)) {
    warn("the address in the wallet file " + quoted_path(path) +
         " does not belong to its seed phrase; the file may have been altered");
  }
  return std::move(*wallet);
}

}  // namespace

Result<StoredWallet> load_wallet(std::string_view name, confine::Confinement& confinement) {
  Result<std::string> dir = wallet_dir_for(name);
  if (!dir) return std::unexpected(std::move(dir.error()));
  return read_wallet(*dir, name, confinement);
}

Result<void> new_wallet(std::string_view name, confine::Confinement& confinement) {
  if (Result<void> checked = check_new_name(name); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::expected<keys::SecretBuffer, keys::RandomSourceError> phrase = keys::new_seed_phrase();
  if (!phrase) fatal_stop("Error: " + phrase.error().message());
  const Address address = keys::address_from_phrase(phrase->view());
  const StoredWallet wallet{std::string(name), std::move(*phrase), address};

  Result<std::string> dir = wallet_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  if (auto made = create_dirs(*dir); !made) {
    return std::unexpected(
        Report::with_context("failed to create " + quoted_path(*dir), made.error()));
  }
  const std::string path = wallet_file(*dir, name);
  const auto write_failure = [&](const SystemError& error) {
    return std::unexpected(
        Report::with_context("failed to write wallet " + quoted_path(path), error));
  };
  std::expected<keys::SecretBuffer, AddressError> text = write_wallet_json(wallet);
  if (!text) return std::unexpected(Report::from_error(text.error()));

  // From the first byte on disk to the last line printed, an interrupting signal waits: it
  // either finds nothing stored, or a wallet whose phrase has been shown.
  const DeferredTermination window;
  // The file is made before the process gives up opening files: from then on it can make and
  // remove files in the wallet directory, but open none, so no other wallet can be read or
  // written over.
  std::expected<NewFile, SystemError> file = NewFile::make(*dir);
  if (!file) return write_failure(file.error());
  if (auto entered = confinement.enter(confine::Phase::kOpened, *dir); !entered) {
    return std::unexpected(Report::from_error(entered.error()));
  }
  const std::string file_name = std::string(name) + ".json";
  if (auto stored = file->store(file_name, text->view(), window); !stored) {
    return write_failure(stored.error());
  }
  text->wipe();

  keys::SecretBuffer out(wallet.name.size() + wallet.mnemonic.size() + 256);
  out.append("Created wallet: ");
  out.append(wallet.name);
  out.append("\nAddress: ");
  out.append(to_string(wallet.address));
  out.append("\n\nIMPORTANT: write down this 12-word seed phrase and keep it offline:\n");
  out.append(wallet.mnemonic.view());
  out.append("\n");
  if (auto printed = try_write_stdout(out.view()); !printed) {
    // No wallet is kept whose phrase nobody has seen.
    (void)file->take_back(file_name);
    stdout_fatal_stop(printed.error());
  }
  return {};
}

Result<void> show(std::string_view name, bool show_seed, confine::Confinement& confinement) {
  Result<StoredWallet> wallet = load_wallet(name, confinement);
  if (!wallet) return std::unexpected(std::move(wallet.error()));
  if (!show_seed) wallet->mnemonic.wipe();
  write_stdout("Wallet: " + text::terminal_text(wallet->name) +
               "\nAddress: " + to_string(wallet->address) + "\n");
  if (show_seed) {
    keys::SecretBuffer out(wallet->mnemonic.size() + 64);
    out.append("\nSeed phrase (KEEP THIS SECRET):\n");
    text::escape_for_terminal(wallet->mnemonic.view(),
                              [&](std::string_view piece) { out.append(piece); });
    out.append("\n");
    write_stdout(out.view());
  }
  return {};
}

}  // namespace xqt::store
