// tarnwick: files as lines of printable text, and back.
#pragma once

#include "tarnwick/decoder.hpp"
#include "tarnwick/encoder.hpp"
#include "tarnwick/repair.hpp"
#include "tarnwick/version.hpp"
