// NV_READ and NV_WRITE as script commands: the NV module's actions, given the
// action framework's exchange and the script window as their outlets.
#pragma once

#include <cstdint>

struct q_type;

void act_nv_read(int item, uint32_t number);
void act_nv_write(int item, q_type* args);
