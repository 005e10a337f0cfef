// The end of raised privileges: a setuid or setgid install needs them for the port only.
#pragma once

// Gives up raised user and group ids for good, keeping the operator's own supplementary
// groups. Returns null when nothing raised is left, else the reason as one line without its
// end.
const char* drop_privileges();
