"""What a study gives others to read: its published result, the compact
form of a store that anyone can read without the store (published), its
runs in the formats other tools read (export), and the report, a store's or
published result's numbers, plots and page (report/)."""
