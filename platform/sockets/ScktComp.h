#pragma once

// The client socket unit: the component, its connection object and its exception.
#include "ClientSocket.h"
#include "WinSocket.h"
