# fish completion for xqt-wallet
#
# Completes the subcommands, their options and, for `show` and `balance`, the names of the
# wallets stored in the wallet directory (~/.xqt-wallet/<name>.json).

# Prints the wallet names, one per line.
function __xqt_wallet_names
    set -l home $HOME
    if test -z "$home"
        set home (getent passwd (id -u) 2>/dev/null | string split -f 6 :)
    end
    test -n "$home"; or return 0
    set -l dir (string replace -r '/$' '' -- $home)/.xqt-wallet
    # Names that begin with a dot only once the word does, as file names are offered.
    set -l files $dir/*.json
    string match -q -- '.*' (commandline -ct); and set -a files $dir/.*.json
    for file in $files
        set -l stem (string replace -r '\.json$' '' -- (string replace -r '.*/' '' -- $file))
        # ".json" has no stem; "." and ".." can never name a wallet.
        contains -- "$stem" '' . ..; or printf '%s\n' $stem
    end
end

# Prints the subcommand on the command line so far (nothing if none yet), then the number of
# values given to it. Options are skipped, with the value of --rpc.
function __xqt_wallet_state
    set -l command
    set -l values 0
    set -l skip 0
    set -l ended 0
    for token in (commandline -opc)[2..-1]
        if test $skip = 1
            set skip 0
        else if test $ended = 0 -a "$token" = --
            set ended 1
        else if test $ended = 0 -a "$command" != help; and string match -qr -- '^-.' $token
            test "$command" = balance -a "$token" = --rpc; and set skip 1
        else if test -z "$command"
            set command $token
        else
            set values (math $values + 1)
        end
    end
    printf '%s\n' "$command" $values
end

function __xqt_wallet_at_root
    set -l state (__xqt_wallet_state)
    test -z "$state[1]"
end

# __xqt_wallet_in <command> [<values given>]: true when that subcommand is being completed
# (and, if given, it has that many values so far).
function __xqt_wallet_in
    set -l state (__xqt_wallet_state)
    test "$state[1]" = $argv[1]; or return 1
    test (count $argv) -lt 2; or test $state[2] = $argv[2]
end

complete -c xqt-wallet -f

complete -c xqt-wallet -n __xqt_wallet_at_root -a new -d 'Create a new wallet with a BIP39 mnemonic'
complete -c xqt-wallet -n __xqt_wallet_at_root -a list -d 'List all wallets stored in ~/.xqt-wallet'
complete -c xqt-wallet -n __xqt_wallet_at_root -a show -d 'Show address (and optionally seed phrase) for a wallet'
complete -c xqt-wallet -n __xqt_wallet_at_root -a balance -d 'Query balance from an XQT node RPC'
complete -c xqt-wallet -n __xqt_wallet_at_root -a help -d 'Print this message or the help of the given subcommand(s)'
complete -c xqt-wallet -n __xqt_wallet_at_root -s h -l help -d 'Print help'
complete -c xqt-wallet -n __xqt_wallet_at_root -s V -l version -d 'Print version'

for command in new list show balance
    complete -c xqt-wallet -n "__xqt_wallet_in $command" -s h -l help -d 'Print help'
end
complete -c xqt-wallet -n '__xqt_wallet_in show' -l show-seed -d 'Also print the 12-word seed phrase'
complete -c xqt-wallet -n '__xqt_wallet_in balance' -l rpc -x -d 'Base RPC URL, e.g. http://127.0.0.1:5001'
for command in show balance
    complete -c xqt-wallet -n "__xqt_wallet_in $command 0" -a '(__xqt_wallet_names)' -d Wallet
end

complete -c xqt-wallet -n '__xqt_wallet_in help 0' -a 'new list show balance help'
