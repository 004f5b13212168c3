// placeholder until the source filter lands
