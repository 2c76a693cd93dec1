#pragma once
// What an application uses of the runtime: the `App` contract it implements, the `Handle` it posts
// through and `run`, which hands it the event loop. The runtime's own state and handlers live
// under detail/ and are not part of this contract.
#include "quorvel-ui/app.hpp"
#include "quorvel-ui/handle.hpp"
#include "quorvel-ui/run.hpp"
