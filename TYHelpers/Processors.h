// How many processors this process may run on: its affinity mask (what `taskset` leaves it), else the machine's.
#pragma once

namespace vlm {

int usableCpus();

} // namespace vlm
