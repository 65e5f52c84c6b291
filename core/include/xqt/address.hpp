// An account of the Xquat network: 32 bytes, shown as Bech32 text with the prefix "xqt".
#pragma once
