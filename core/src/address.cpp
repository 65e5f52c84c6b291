#include "xqt/address.hpp"
