// libvelmora.so is made from the whole of velmora_internal; this unit only gives the shared
// library target a source of its own.
