// How many processors the program may use.
#pragma once

// The processors this process may run on (its affinity mask, which taskset
// and container limits narrow), at least 1.
unsigned platform_cpus();
