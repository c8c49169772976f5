// where: setupOrganelles
// expect: [SCRIPT][EXCEPTION] Too large grid size
    grid<int> cells(1, 1);
    cells.resize(65536, 65537);
    cells[60000, 3] = 7;
