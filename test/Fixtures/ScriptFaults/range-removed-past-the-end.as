// where: setupOrganelles
// expect: Finished calling script setup
    // Removes up to the end, looped and on strings too, and the game goes on
    for (int round = 0; round < 100; round++) {
        array<int> numbers = {1, 2, 3, 4};
        numbers.removeRange(1, 4294967295);
        array<string> names = {"a", "b", "c"};
        names.removeRange(1, 4294967295);
    }
