// So is one that climbs from "./".
#include "./../groupdb/group_database.h"
